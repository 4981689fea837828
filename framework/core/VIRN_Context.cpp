#include "framework/core/VIRN_Context.h"

const std::string IVIRN_SiteContext::SessionIDName = "_VIRN_SESSIONID";
