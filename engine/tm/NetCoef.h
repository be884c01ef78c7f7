#pragma once

#include "pn/Coef.h"

// One discrete filter of the mid network: six states.
namespace dravo::tm {

using NetCoef = pn::Coef<6>;

}  // namespace dravo::tm
