// The process's cache of typeset formulas.

#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace Korvane {

// "display|size|dark|latex", the size in its shortest round-tripping form with at least one
// decimal ("14.0", "16.8").
QString formulaCacheKey(bool display, double fontSize, bool dark, QStringView latex);

// Typeset formulas by key for the whole process. Bounded the cheap way: once it holds more than
// the limit, storing a new entry empties it first. Main thread only; its images come from a worker,
// since the script engine that typesets them takes a second and some 80 MB to load.
template <typename Image>
class FormulaImageCache {
public:
    static constexpr qsizetype limit = 400;

    std::optional<Image> find(const QString& key) const
    {
        const auto it = m_images.constFind(key);
        if (it == m_images.cend())
            return std::nullopt;
        return *it;
    }

    void store(const QString& key, Image image)
    {
        if (m_images.size() > limit)
            m_images.clear();
        m_images.insert(key, std::move(image));
    }

    qsizetype size() const { return m_images.size(); }
    void clear() { m_images.clear(); }

private:
    QHash<QString, Image> m_images;
};

} // namespace Korvane
