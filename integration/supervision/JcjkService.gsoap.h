// The supervision web service's two operations, for soapcpp2 (run at build time; nothing
// generated is committed). Document/literal, every element xsd:string, qualified in the
// service namespace; requests go out as SOAP 1.2 and SOAP 1.1 answers are accepted.
//gsoap ns1 service name: TmriJaxRpcOutAccessServiceSoap
//gsoap ns1 service style: document
//gsoap ns1 service encoding: literal
//gsoap ns1 service namespace: http://endpoint.axis.framework.tmri.com
//gsoap ns1 schema namespace: http://endpoint.axis.framework.tmri.com
//gsoap ns1 schema form: qualified
#include <string>

// The service takes an empty SOAP action for both operations.
//gsoap ns1 service method-action: queryObjectOut ""
int ns1__queryObjectOut(std::string xtlb, std::string jkxlh, std::string jkid, std::string cjbh,
                        std::string dwjgdm, std::string dwmc, std::string yhbz, std::string yhxm,
                        std::string zdbs, std::string QueryXmlDoc, std::string &queryObjectOutResult);

//gsoap ns1 service method-action: writeObjectOut ""
int ns1__writeObjectOut(std::string xtlb, std::string jkxlh, std::string jkid, std::string cjbh,
                        std::string dwjgdm, std::string dwmc, std::string yhbz, std::string yhxm,
                        std::string zdbs, std::string WriteXmlDoc, std::string &writeObjectOutResult);
