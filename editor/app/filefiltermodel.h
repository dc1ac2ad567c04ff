#pragma once

#include <QSet>
#include <QSortFilterProxyModel>
#include <QStringList>

// The file browser's dataset list as shown: rows whose path matches the filter
// pattern, optionally only the favourite datasets.
class FileFilterModel : public QSortFilterProxyModel
{
public:
    explicit FileFilterModel(QObject *parent = nullptr);

    // Both take effect with the next invalidate().
    void setFavoritesOnly(bool favoritesOnly);
    void setFavorites(const QStringList &favorites);
    QStringList favorites() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool m_favoritesOnly = false;
    QStringList m_favorites;
    // The same paths, for the test of every row.
    QSet<QString> m_favoriteSet;
};
