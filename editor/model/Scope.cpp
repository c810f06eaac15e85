#include "editor/model/Scope.hpp"
