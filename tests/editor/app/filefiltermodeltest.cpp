#include "modelfixture.h"

#include "caselabel.h"
#include "filefiltermodel.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

namespace {

struct FilterRow
{
    std::string label;
    const char *pattern;
    bool favoritesOnly;
    QStringList favorites;
    QStringList listed;
};

class Filtering : public testing::TestWithParam<FilterRow>
{
};

TEST_P(Filtering, PassesDatasetsByPathPatternAndFavourites)
{
    const FilterRow &row = GetParam();
    ModelFixture fixture({"G /run", "D /run/Temp", "D /run/temperature", "D /run/time", "G /run/temp",
                          "D /run/temp/x", "D /Top"});
    FileFilterModel filter;
    filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    filter.setSourceModel(&fixture.tableModel);
    filter.sort(0, Qt::AscendingOrder);
    filter.setFavoritesOnly(row.favoritesOnly);
    filter.setFavorites(row.favorites);
    filter.setFilterRegExp(QString::fromLatin1(row.pattern));

    QStringList listed;
    for (int r = 0; r < filter.rowCount(); ++r)
        listed << filter.index(r, 0).data().toString();
    EXPECT_EQ(listed, row.listed);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Filtering,
    testing::Values(
        FilterRow{"EmptyPatternPassesAllSortedWithCase", "", false, {},
                  {"/Top", "/run/Temp", "/run/temp/x", "/run/temperature", "/run/time"}},
        FilterRow{"ContainsWithoutCase", "temp", false, {}, {"/run/Temp", "/run/temp/x", "/run/temperature"}},
        FilterRow{"RegularExpression", "^/run/t.*e$", false, {}, {"/run/temperature", "/run/time"}},
        FilterRow{"InvalidExpressionPassesNothing", "(temp", false, {}, {}},
        FilterRow{"FavouritesOnlyMatchWithCase", "", true, {"/top", "/run/Temp", "/run", "/run/time"},
                  {"/run/Temp", "/run/time"}},
        FilterRow{"FavouritesAndPattern", "ti", true, {"/run/Temp", "/run/time"}, {"/run/time"}},
        FilterRow{"FavouritesKeptButNotShown", "", false, {"/run/time"},
                  {"/Top", "/run/Temp", "/run/temp/x", "/run/temperature", "/run/time"}}),
    CaseLabel());

} // namespace
