/*
 * Walks a tree depth first from its root. It checks that every child points back to its parent
 * and, for each dataset, the number of scale links, that the links stay inside the root's tree,
 * and that the cached statistics equal those a fresh clone computes.
 */
#include "treechecks.h"

#include "dataset.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

void checkDataset(const Object *root, const Dataset *dataset)
{
    const std::string path = dataset->path().toStdString();
    // scales may hold more entries than dims but never fewer.
    EXPECT_GE(dataset->scales.size(), dataset->dims.size()) << path;
    for (const Dataset *link : dataset->scales)
        EXPECT_TRUE(!link || link->root() == root) << path << " links outside its tree";
    // A clone recomputes the statistics from the same bytes.
    const std::unique_ptr<Dataset> fresh(static_cast<Dataset *>(dataset->clone()));
    EXPECT_EQ(dataset->minimum, fresh->minimum) << path;
    EXPECT_EQ(dataset->maximum, fresh->maximum) << path;
    EXPECT_EQ(dataset->monotonic, fresh->monotonic) << path;
}

void checkNode(const Object *root, const Object *node)
{
    if (const auto *dataset = qobject_cast<const Dataset *>(node))
        checkDataset(root, dataset);
    for (const Object *child : node->children) {
        EXPECT_EQ(child->parent(), node) << child->path().toStdString();
        checkNode(root, child);
    }
}

} // namespace

void expectSoundTree(const Object *root)
{
    checkNode(root, root);
}
