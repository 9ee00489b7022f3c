#include "Engine/Map/Terrain/TrnTexMgr.h"

#include "Engine/Map/Terrain/TrnPrefs.h"

CTrnTexMgr::CTrnTexMgr() : m_qualityLevel(TrnPrefsGet(MAP_PREF_TEX_QUALITY)) {}
