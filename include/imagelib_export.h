/* Visibility of the library's exported API. Everything else is hidden. */
#ifndef IMAGELIB_EXPORT_H
#define IMAGELIB_EXPORT_H

#if defined(_WIN32)
#define IMGLIB_API __declspec(dllexport)
#else
#define IMGLIB_API __attribute__((visibility("default")))
#endif

#endif /* IMAGELIB_EXPORT_H */
