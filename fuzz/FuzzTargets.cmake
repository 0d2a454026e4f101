# The fuzz targets over outside input and the library each one needs ("target:library");
# read by the fuzz build and by the corpus replay tests.
set(LANE_PEER_FUZZ_TARGETS
  fuzz_supervision_answer:integration
  fuzz_soap_response:integration
  fuzz_command_datagram:integration
  fuzz_order_file:integration
  fuzz_update_file:integration
  fuzz_lms511:devices
  fuzz_rsl430:devices
  fuzz_serial_sensors:station
  fuzz_camera_http:integration
)
