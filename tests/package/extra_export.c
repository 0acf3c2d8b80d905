/* A function of the library's own that no export of zarnexlib.h names, with
 * the default visibility that every export has: only the version script
 * decides whether it leaves the shared object. */
__attribute__((visibility("default"))) int zarn_probe_extra_export(void) { return 1; }
