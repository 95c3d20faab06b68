/* A library that the probe plugin needs; it lies in a folder of its own, the
 * way the renderer's libraries lie in the install folder's "dll" folder. */
__declspec(dllexport) int orlavex_probe_dep_value(void) { return 42; }
