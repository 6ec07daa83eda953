// The program of a layer's link check: the layer's archive is linked whole
// around it, so linking proves every symbol it uses is defined in it or below.
int main() { return 0; }
