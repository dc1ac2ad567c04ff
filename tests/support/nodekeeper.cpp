#include "nodekeeper.h"

#include "object.h"

#include <QSet>

NodeKeeper::~NodeKeeper()
{
    // Each node hangs below exactly one parentless kept node (a root, a removed
    // object or a clone), which frees it. Find them all before freeing any.
    QSet<Object *> roots;
    for (Object *node : m_nodes) {
        if (!node->parent())
            roots.insert(node);
    }
    qDeleteAll(roots);
}

void NodeKeeper::keepSubtree(Object *node)
{
    m_nodes.append(node);
    for (Object *child : node->children)
        keepSubtree(child);
}
