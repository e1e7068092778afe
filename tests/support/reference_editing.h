// reference_editing.h - the archive edits done the slow, literal way: a
// byte at a time through stdio, each step writing a staging body, a
// staging archive and a copy over the target, composites chaining the
// single steps through a gob file. The tests compare the library's one-pass
// results with these byte for byte.
#pragma once

#include <string>

namespace ref {

// Staging files go into `work` (a folder ending in '/').
int getGob(const std::string& name, const std::string& gsl, const std::string& gob);
int addGob(const std::string& gob, const std::string& gsl, const std::string& work);
int remGob(const std::string& name, const std::string& gsl, const std::string& work);
// Merge and split return the number of areas inserted / removed.
int merge(const std::string& source, const std::string& destination, const std::string& work);
int split(const std::string& source, const std::string& destination, const std::string& work);
void splitList(const std::string& list, const std::string& gsl, const std::string& work);
int extractList(const std::string& list, const std::string& source, const std::string& output,
                const std::string& work);

}  // namespace ref
