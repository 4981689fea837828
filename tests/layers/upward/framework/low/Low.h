#pragma once

#include "framework/high/High.h"
