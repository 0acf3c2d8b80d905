/* The version resource of each DLL named on the command line, as Windows
 * reads it for the file's properties: the fixed version numbers and the
 * product, version and copyright texts, against the version given first.
 * Prints "ok" or "FAIL" for each check on standard error; the exit status
 * is the count of failed checks.
 *
 *   version_info.exe VERSION DLL... */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static int failures;

static void check(int right, const char *dll, const char *what, const char *found) {
    fprintf(stderr, "%s %s: %s \"%s\"\n", right ? "ok  " : "FAIL", dll, what, found ? found : "(none)");
    if (!right) failures++;
}

static const char *text_of(void *info, const char *name) {
    char path[128];
    char *value = NULL;
    UINT length = 0;
    snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
    return VerQueryValueA(info, path, (void **)&value, &length) && length > 0 ? value : NULL;
}

int main(int argc, char **argv) {
    unsigned major = 0, minor = 0, patch = 0;
    if (argc < 3 || sscanf(argv[1], "%u.%u.%u", &major, &minor, &patch) != 3) {
        fprintf(stderr, "usage: version_info.exe MAJOR.MINOR.PATCH DLL...\n");
        return 100;
    }
    for (int i = 2; i < argc; ++i) {
        const char *dll = argv[i];
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(dll, &ignored);
        static char info[8192];
        if (size == 0 || size > sizeof info || !GetFileVersionInfoA(dll, 0, size, info)) {
            check(0, dll, "version resource", NULL);
            continue;
        }
        VS_FIXEDFILEINFO *fixed = NULL;
        UINT length = 0;
        char numbers[64] = "";
        if (VerQueryValueA(info, "\\", (void **)&fixed, &length) && fixed != NULL) {
            snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu", (unsigned long)HIWORD(fixed->dwFileVersionMS),
                     (unsigned long)LOWORD(fixed->dwFileVersionMS), (unsigned long)HIWORD(fixed->dwFileVersionLS),
                     (unsigned long)LOWORD(fixed->dwFileVersionLS));
        }
        char wanted[64];
        snprintf(wanted, sizeof wanted, "%u.%u.%u.0", major, minor, patch);
        check(strcmp(numbers, wanted) == 0, dll, "file version", numbers);
        const char *product = text_of(info, "ProductName");
        check(product != NULL && strcmp(product, "Zarnexlib") == 0, dll, "product", product);
        const char *version = text_of(info, "ProductVersion");
        check(version != NULL && strcmp(version, argv[1]) == 0, dll, "product version", version);
        const char *copyright = text_of(info, "LegalCopyright");
        check(copyright != NULL && strncmp(copyright, "Copyright ", 10) == 0, dll, "copyright", copyright);
        const char *original = text_of(info, "OriginalFilename");
        const char *base = strrchr(dll, '\\') ? strrchr(dll, '\\') + 1 : dll;
        check(original != NULL && strcmp(original, base) == 0, dll, "file name", original);
    }
    return failures;
}
