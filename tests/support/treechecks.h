#pragma once

class Object;

// Checks what every edit must leave true of a tree, as GoogleTest failures:
// each dataset has a link entry per dimension, links only into its own tree,
// and cached statistics that describe its values.
void expectSoundTree(const Object *root);
