// A shared object that loads but has no media entry point.
extern "C" __attribute__((visibility("default"))) int kelvra_unrelated_function() {
    return 7;
}
