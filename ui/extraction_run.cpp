// The extraction run, started by a click on 按钮1.
#include "runtime/commands.h"

using namespace picx;

// Bound to 按钮1's event 0; the run itself comes with the extraction passes.
IMAGE_ROUTINE void OnChooseFileClicked() {}
