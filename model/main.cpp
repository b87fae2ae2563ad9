#include "Tarvel_topLevel.hpp"

int main() {
    Tarvel_topLevel model;
    model.initialize();
    model.run();
}
