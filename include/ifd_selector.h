/* The IFD selector that every call on a handle takes: 0 IFD0, 1 EXIF,
 * 2 Interoperability, 3 GPS, 4 IFD1. Exported under its bare name. */
#ifndef IMAGELIB_IFD_SELECTOR_H
#define IMAGELIB_IFD_SELECTOR_H

#include "imagelib_export.h"

/* libexif's ExifIfd for a selector; EXIF_IFD_COUNT (5) for any other. */
IMGLIB_API int getIfd(int selector);

#endif /* IMAGELIB_IFD_SELECTOR_H */
