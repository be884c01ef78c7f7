#pragma once

#include "pn/Coef.h"

// One discrete filter of the shelving network: five states.
namespace dravo::tq {

using NetCoef = pn::Coef<5>;

}  // namespace dravo::tq
