#pragma once
// An application's message: what a widget callback hands back to the application. The toolkit is
// not a template over the application, so messages travel type-erased; an application reads its
// own values back with std::any_cast.

#include <any>

namespace tovik {

using Msg = std::any;

}  // namespace tovik
