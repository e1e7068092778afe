/* varnel.h - the exported functions of the GSL scenery archive library.
 *
 * Every function takes NUL-terminated 8-bit strings (file paths, area
 * names, titles) and returns an int: 1 for success and 0 for failure, or a
 * count of areas for GSL_Merge and GSL_Split. A null pointer argument makes
 * a function return 0. Every call is synchronous, leaves no file open and
 * holds the library's lock for its whole run, so calls from several threads
 * or processes of one user never overlap.
 *
 * Fifteen functions have C linkage. GSL_Split_List, GSL_Merge_Gobs and
 * GSL_Lay2Mis have C++ linkage with char* parameters, so their symbols
 * carry the parameter types; C programs look them up by those symbols.
 */
#ifndef VARNEL_VARNEL_H
#define VARNEL_VARNEL_H

#if defined(_WIN32)
/* Windows binaries name their exports in module-definition files, so that
 * a program carrying the library exports only the functions it means to;
 * callers link through the import library or use GetProcAddress. */
#define VARNEL_API
#else
#define VARNEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Single-area editing. */
VARNEL_API int GSL_GetGob(const char* areaName, const char* gslPath, const char* gobPath);
VARNEL_API int GSL_AddGob(const char* gobPath, const char* gslPath);
VARNEL_API int GSL_RemGob(const char* areaName, const char* gslPath);

/* Bulk merge and split: the number of areas inserted into or removed from
 * the destination. */
VARNEL_API int GSL_Merge(const char* sourcePath, const char* destinationPath);
VARNEL_API int GSL_Split(const char* sourcePath, const char* destinationPath);
VARNEL_API int GSL_Extract_List(const char* listPath, const char* sourcePath,
                                const char* outputPath);

/* Gob area contents. */
VARNEL_API int GSL_Create_Empty_Gob(const char* areaName, const char* gobPath);

/* Layout text. */
VARNEL_API int GSL_Gob2Lay(const char* gobPath, const char* layoutPath);
VARNEL_API int GSL_Extract_Layout(const char* areaName, const char* gslPath,
                                  const char* layoutPath);
VARNEL_API int GSL_Lay2Gob(const char* layoutPath, const char* gobPath);
VARNEL_API int GSL_Lays2Gob(const char* firstLayoutPath, const char* secondLayoutPath,
                            const char* gobPath);
VARNEL_API int GSL_Merge_Layouts(const char* firstLayoutPath, const char* secondLayoutPath,
                                 const char* outputLayoutPath);
VARNEL_API int GSL_Insert_Layout(const char* gslPath, const char* layoutPath);

/* Missions. */
VARNEL_API int GSL_Extract_Mission(const char* areaName, const char* gslPath,
                                   const char* missionPath, const char* title);
VARNEL_API int GSL_Extract_Mission_Head(const char* areaName, const char* gslPath,
                                        const char* missionPath, const char* titleString,
                                        const char* sceneryLayer);

#ifdef __cplusplus
} /* extern "C" */

/* The three typed exports (C++ linkage). */
VARNEL_API int GSL_Split_List(char* listPath, char* gslPath);
VARNEL_API int GSL_Merge_Gobs(char* outputGobPath, char* firstGobPath, char* secondGobPath);
VARNEL_API int GSL_Lay2Mis(char* layoutPath, char* missionPath, char* title);
#endif

#endif /* VARNEL_VARNEL_H */
