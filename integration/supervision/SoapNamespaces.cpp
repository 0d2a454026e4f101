// The generated client and server share one table of XML namespaces: SOAP 1.2 first,
// with the SOAP 1.1 envelope accepted as its alternative.
#include "soapH.h"
#include "TmriJaxRpcOutAccessServiceSoap.nsmap"
