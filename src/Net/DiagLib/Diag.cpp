// The diagnostic tool's report name and settings.
#include "Net/DiagLib/Diag.h"

#include "Base/Rtl/Str.h"

namespace {

DiagSettings MakeDefaults() {
    // Zeroing leaves build and fqdn at 0, so server names get no closing root dot until
    // DiagSetSettings says otherwise.
    DiagSettings s = {};
    StrCopy(s.addressHost, "address.vyrelm.example", DIAG_HOST_BYTES);
    StrCopy(s.diagHost, "diag.vyrelm.example", DIAG_HOST_BYTES);
    StrCopy(s.gatewayHost, "gateway.vyrelm.example", DIAG_HOST_BYTES);
    StrCopy(s.routeHost, "route.vyrelm.example", DIAG_HOST_BYTES);
    return s;
}

DiagSettings s_settings = MakeDefaults();

}  // namespace

const char16_t* DiagGetReportName() {
    return u"NetworkDiag.log";
}

void DiagSetSettings(const DiagSettings& settings) {
    // The whole struct is replaced, so a caller that wants to keep some default hosts starts from
    // a copy of DiagGetSettings and changes that.
    s_settings = settings;
    // Names from outside stay terminated.
    s_settings.addressHost[DIAG_HOST_BYTES - 1] = s_settings.diagHost[DIAG_HOST_BYTES - 1] = 0;
    s_settings.gatewayHost[DIAG_HOST_BYTES - 1] = s_settings.routeHost[DIAG_HOST_BYTES - 1] = 0;
}

const DiagSettings& DiagGetSettings() {
    return s_settings;
}
