// Small PDF files written byte by byte for the reader's tests: the objects
// a test gives, numbered from 1 with the catalog first, and a correct
// cross-reference table, so that the reader takes the file as sound and
// whatever it finds wrong lies in the objects themselves.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A PDF of the given header version ("1.4", "1.7") holding `objects`.
inline std::string minimal_pdf(std::string_view version, const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-" + std::string(version) + "\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace testsupport
