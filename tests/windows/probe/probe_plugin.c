/* A plugin that Windows can load only when the folder of its dependency has
 * been added to the library search. */
__declspec(dllimport) int orlavex_probe_dep_value(void);
__declspec(dllexport) int orlavex_probe_value(void) { return orlavex_probe_dep_value() + 1; }
