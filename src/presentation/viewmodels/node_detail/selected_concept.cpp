#include "presentation/viewmodels/node_detail/selected_concept.h"
