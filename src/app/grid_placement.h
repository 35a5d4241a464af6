#pragma once
// Where the account browsers of a run or a health check start: on this machine, or on the Selenium Grid
// that 编辑框_浏览器网格 names. The operator's own login window always opens here.

#include <memory>
#include <string>

#include "browser/cdp_browser_driver.h"
#include "common/clock.h"
#include "form/form_model.h"

namespace vidrella::app {

// Why the Grid address cannot be used ("" when it is empty or usable).
std::string gridAddressRefusal(const form::FormModel& model);

// Points the driver's later launches at the Grid of the settings (or at this machine when none is set);
// false, with the reason in `error`, when the address cannot be used (the driver is left as it was).
// A session the Grid does not grant within nine tenths of the give-up limit (2 minutes without one) of
// `clock`, the run's clock, fails its attempt.
bool placeAccountBrowsers(const form::FormModel& model, browser::CdpBrowserDriver& driver,
                          const std::string& platformHost, Clock& clock, std::string& error);

}  // namespace vidrella::app
