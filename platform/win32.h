// The platform's interfaces as the program's code sees them: one include for every service.
#pragma once

#include "platform/base/resources.h"
#include "platform/base/types.h"
#include "platform/memory/global_memory.h"
#include "platform/graphics/gdi.h"
#include "platform/image/load_image.h"
#include "platform/avifile/avifile.h"
#include "platform/windows/windows.h"
#include "platform/controls/commctrl.h"
#include "platform/choosers/commdlg.h"
#include "platform/progress/progress.h"
#include "platform/media/mciwnd.h"
