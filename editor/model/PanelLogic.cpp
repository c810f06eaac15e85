#include "editor/model/PanelLogic.hpp"
