// The one global of the program.
#include "app/app_instance.h"

HINSTANCE AppInstance = nullptr;
