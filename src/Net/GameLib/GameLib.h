// The network client's game library: the random pool, the password digests, the district rules.
#pragma once

#include "Net/GameLib/GmDistrict.h"
#include "Net/GameLib/GmPassword.h"
#include "Net/GameLib/GmRandom.h"
