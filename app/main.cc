#include "app/app.h"

int main() { return lanvela::runApp(); }
