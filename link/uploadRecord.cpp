/*
 * Turns a model byte into display text; unknown bytes become decimal numbers.
 */
#include "link/uploadRecord.h"

#include "link/defines.h"

std::string ModelText(std::uint8_t model)
{
    return IsKnownModel(model) ? KorvaneDeviceArray.at(model).Description : std::to_string(model);
}
