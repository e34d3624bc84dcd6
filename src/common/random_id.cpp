#include "common/random_id.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include "common/text.hpp"

namespace orvel {

std::string random_uuid_hex() {
    boost::uuids::random_generator gen;  // version 4, from the system's random source
    boost::uuids::uuid u = gen();
    return lower_hex(u.data, u.size());
}

}  // namespace orvel
