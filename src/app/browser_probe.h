#pragma once
// Before an unattended run: does the chosen browser start at all? A path that names some other
// executable passes the start-up check but could only fail every attempt.

#include <string>

#include "form/form_model.h"

namespace vidrella::app {

// Starts the browser the start-up check chooses from `model` once, headless, on a throwaway profile, with
// the account browsers' switches but without any network, on about:blank, and closes it again. "" when
// it started; else the message saying why no browser can be used.
std::string browserLaunchProblem(form::FormModel& model, const std::string& runDir);

}  // namespace vidrella::app
