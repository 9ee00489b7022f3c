// The network client's game library: the random pool, the password digests, the district rules,
// the name and chat-text rules.
#pragma once

#include "Net/GameLib/GmChatText.h"
#include "Net/GameLib/GmDistrict.h"
#include "Net/GameLib/GmName.h"
#include "Net/GameLib/GmPassword.h"
#include "Net/GameLib/GmRandom.h"
