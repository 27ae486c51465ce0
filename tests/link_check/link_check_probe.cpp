// A library built as the plug-in is, but whose code can throw: the link check
// must refuse its map, or it would pass the plug-in's for the wrong reason.
extern "C" __declspec(dllexport) int ProbeRefusesNegatives(int value) {
    if (value < 0)
        throw value;
    return value;
}
