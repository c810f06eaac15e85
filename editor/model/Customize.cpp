#include "editor/model/Customize.hpp"
