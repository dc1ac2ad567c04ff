/*
 * Hides dataset rows whose path is not a favourite while favourites-only is on, then applies the
 * base pattern filter; rows of any other object pass on the pattern alone.
 */
#include "filefiltermodel.h"

#include "dataset.h"
#include "filemodel.h"

FileFilterModel::FileFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

void FileFilterModel::setFavoritesOnly(bool favoritesOnly)
{
    m_favoritesOnly = favoritesOnly;
}

void FileFilterModel::setFavorites(const QStringList &favorites)
{
    m_favorites = favorites;
    // The list is kept for favorites() to return as given; the set serves the lookup in
    // filterAcceptsRow.
    m_favoriteSet = QSet<QString>(favorites.cbegin(), favorites.cend());
}

QStringList FileFilterModel::favorites() const
{
    return m_favorites;
}

bool FileFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_favoritesOnly) {
        const Object *object = FileModel::objectOf(sourceModel()->index(sourceRow, 0, sourceParent));
        // Only datasets are tested against the favourites, so their groups stay visible to hold
        // them.
        if (qobject_cast<const Dataset *>(object) && !m_favoriteSet.contains(object->path()))
            return false;
    }
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
