#include "Pack.h"
// placeholder: the packer arrives with its own change
