/*
 * Asks the font database first, since QFont would quietly substitute another family for one that
 * is missing.
 */
#include "window/UiFont.h"

#include <QFontDatabase>

namespace window {

QFont UiFont(const QString& family, int pixelHeight) {
    QFont font =
        QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelHeight);
    return font;
}

}  // namespace window
