// JSON text to and from property trees, for the tests that check the
// documents the models write.
#pragma once

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string>

namespace pelorin_test {

inline std::string toJsonText(const boost::property_tree::ptree& tree)
{
    std::ostringstream s;
    boost::property_tree::write_json(s, tree, false);
    return s.str();
}

inline boost::property_tree::ptree fromJsonText(const std::string& text)
{
    std::istringstream s(text);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(s, tree);
    return tree;
}

} // namespace pelorin_test
