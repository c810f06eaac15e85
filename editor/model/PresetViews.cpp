#include "editor/model/PresetViews.hpp"
