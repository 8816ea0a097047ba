// The console's one gateway to the usage, price, invoice and prepayment functions.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"

#include <string_view>

// The gateway of the usage, price, invoice and prepayment functions. Blocks: run it on the pool.
namespace Korvane::Admin {

// Calls one of the known billing functions; refused as unavailable for any other name, for the
// platform's functions without the role "super", for "listAdminLogbook" outside the platform's
// staff, and for a reply that is no map. Access is checked before and after the call; the costs of
// every tenant may take ten minutes.
AdminResult<DesktopCore::AnyValue::Map> callBillingFunction(const AdminScope& scope, std::string_view function,
                                                    DesktopCore::AnyValue::Map payload);

} // namespace Korvane::Admin
