#include "editor/model/Settings.hpp"
