/*
 * Turns a Dcmi entry into a new Photo or Video record, unticked for export, carrying its path and
 * file name. DcmiInfo joins its name, times, size and metadata into one text, with absent texts
 * standing as empty.
 */
#include "records/Dcmi.h"

#include "records/Photo.h"
#include "records/Video.h"

std::shared_ptr<Photo> Dcmi::convertToPhoto() const {
    auto photo = std::make_shared<Photo>();
    photo->setPhotoUrl(DcmiPath());
    photo->setPhotoName(ZFilename());
    photo->setDateTaken(Created());
    photo->setIsChecked(0);
    return photo;
}

std::shared_ptr<Video> Dcmi::convertToVideo() const {
    auto video = std::make_shared<Video>();
    video->setVideoUrl(DcmiPath());
    video->setVideoName(ZFilename());
    video->setIsChecked(0);
    // The video takes the thumbnail path as its image, while the photo instead keeps the creation
    // text as its date taken.
    video->setVideoImage(DcmiThumbnailPath());
    return video;
}

std::string Dcmi::DcmiInfo() const {
    return "DCMI name:" + DcmiName().value_or("") + " /n Creation Date: " + Created().value_or("") +
           "/n Modified Date:" + Modified().value_or("") + " /n Size:" + std::to_string(Length()) +
           "  Meta data: " + MetaDataInfo().value_or("");
}
