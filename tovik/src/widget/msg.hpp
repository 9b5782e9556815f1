#pragma once
// An application's message, carried from widget callbacks to the application. Type-erased so
// that an application keeps its own message type and the toolkit stays free of templates.

#include <any>

namespace tovik {

using Msg = std::any;

}  // namespace tovik
