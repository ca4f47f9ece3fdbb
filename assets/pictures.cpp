#include "pictures.h"

#include <QCoreApplication>
#include <QPluginLoader>

#include <cstdio>

namespace velumar::assets {

const PictureMaker* Pictures()
{
    static const PictureMaker* const maker = []() -> const PictureMaker* {
        // Found from where the program itself lies, never from the working
        // folder or the environment.
        QPluginLoader loader(QCoreApplication::applicationDirPath() + u'/' +
                             QStringLiteral(VELUMAR_PICTURES_FROM_PROGRAM));
        const PictureMaker* made = qobject_cast<PictureMaker*>(loader.instance());
        if (made == nullptr) {
            std::fprintf(stderr, "velumar: картинки не загружены: %s\n",
                         qPrintable(loader.errorString()));
        }
        return made;  // the loader leaves the module loaded for the process's life
    }();
    return maker;
}

}  // namespace velumar::assets
