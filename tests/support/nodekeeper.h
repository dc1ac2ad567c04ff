#pragma once

#include <QList>

class Object;

// Frees the tree nodes a test made once no command refers to them any more:
// commands never delete nodes, so whatever a test built or a command took out
// of a tree would leak. Destroy the keeper after the undo stack.
class NodeKeeper
{
public:
    NodeKeeper() = default;
    NodeKeeper(const NodeKeeper &) = delete;
    NodeKeeper &operator=(const NodeKeeper &) = delete;
    ~NodeKeeper();

    // Registers the node and every node below it; returns the node.
    template <class Node>
    Node *keep(Node *node)
    {
        keepSubtree(node);
        return node;
    }

private:
    void keepSubtree(Object *node);

    QList<Object *> m_nodes;
};
