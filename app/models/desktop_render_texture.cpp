/*
 * Keeps up to two textures per display, a pixel buffer and a GPU one, together with the id of the
 * one to show. Creating a texture records its id under its own kind in the display's control, and
 * `setTextureType` chooses which kind `textureId` follows. `updateCurrentDisplay` decides which
 * displays gain or lose textures. A texture leaves its map before its asynchronous withdrawal
 * starts, so the maps hold none that is on its way out.
 */
#include "models/desktop_render_texture.h"

#include "detach.h"
#include "engine.h"
#include "gpu_texture_renderer.h"
#include "models/display_texture.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/model.h"
#include "qv_log.h"
#include "texture_registry.h"
#include "window_context.h"

TextureModel::TextureModel(FFI* parent) : _parent(parent) {}

TextureModel::~TextureModel() {
    onRemotePageDispose(true);
}

TextureRegistry* TextureModel::registry() const {
    return _parent && _parent->context() ? TextureRegistry::of(_parent->context()->engine()) : nullptr;
}

// The core announces a texture's first frame once, and a handler of the same connection's peer
// information may still be waiting at that moment; the frames themselves keep coming.
void TextureModel::watchFrames(TextureRegistry* textures) {
    // Called before each pixel buffer is created, so the same registry must not be connected
    // twice, or one frame would be reported several times. Another registry replaces the old
    // connection.
    if (_watched == textures) return;
    disconnect(_framesWatch);
    _watched = textures;
    _framesWatch = connect(textures, &TextureRegistry::frameAvailable, this, [this](std::int64_t id) {
        for (const auto& [display, control] : _controls) {
            // The signal carries just an id, so it is matched against the controls. Displays set
            // to the GPU kind are passed over, and one match is enough for one `textureFrame`.
            if (!control.isGpuTexture && control.textureId == id) {
                emit textureFrame();
                return;
            }
        }
    });
}

GpuTextureRenderer* TextureModel::gpuRenderer() const {
    return _parent && _parent->context() ? GpuTextureRenderer::of(_parent->context()->engine()) : nullptr;
}

void TextureModel::updateCurrentDisplay(int display) {
    if (!_parent) return;
    auto& info = _parent->ffiModel().peerInfo();
    // -1 stands for all current displays: textures are created for them and none is removed.
    if (display == -1) {
        for (int index = 0; index < info.getCurDisplays().size(); ++index)
            tryCreateTexture(index);
        return;
    }
    // The shown display gets textures only with texture rendering on, but the others lose theirs
    // either way. With three displays and display 1 shown, 0 and 2 are removed.
    if (_parent->imageModel().useTextureRender()) tryCreateTexture(display);
    for (int index = 0; index < info.displays.size(); ++index)
        if (index != display) tryRemoveTexture(index);
}

const TextureModel::Control& TextureModel::ensureControl(int display) {
    // Adds a default control for an unknown display, unlike `textureId` and `control`, which only
    // look it up.
    return _controls[display];
}

std::int64_t TextureModel::textureId(int display) const {
    const auto it = _controls.find(display);
    return it == _controls.end() ? -1 : it->second.textureId;
}

const TextureModel::Control* TextureModel::control(int display) const {
    const auto it = _controls.find(display);
    return it == _controls.end() ? nullptr : &it->second;
}

void TextureModel::setTextureType(int display, bool isGpuTexture) {
    qvLog(u"setTextureType: display=%1, isGpuTexture=%2"_qs.arg(display).arg(isGpuTexture ? u"true"_qs
                                                                                          : u"false"_qs));
    auto& control = _controls[display];
    control.isGpuTexture = isGpuTexture;
    // The type may be set before the texture exists. The control then remembers the kind, and the
    // create methods fill in `textureId` once the matching texture is there. With pixel buffer id
    // 7 and GPU id 9, switching to GPU shows 9.
    control.textureId = isGpuTexture ? control.gpuTextureId : control.rgbaTextureId;
    emit changed();
}

void TextureModel::tryCreateTexture(int display) {
    // Comes before the check for an existing pixel buffer, so a GPU texture that could not be made
    // earlier is tried again on each call.
    tryCreateGpuTexture(display);
    if (_pixelBuffers.contains(display)) return;
    auto* textures = registry();
    if (!textures || !_parent || !_parent->context()) return;
    // Connected before the texture is created, so that its first frame cannot arrive unwatched.
    watchFrames(textures);
    try {
        auto texture = DisplayTexture::createPixelBuffer(_parent->context()->platformFFI().bind(), *textures,
                                                         _parent->sessionId(), display);
        if (!texture) return; // the plugin could not create one: nothing is shown or registered
        auto& control = _controls[display];
        control.rgbaTextureId = texture->textureId();
        // The shown id changes only if the display uses this kind; otherwise the new id just waits
        // in `rgbaTextureId` for a switch.
        if (!control.isGpuTexture) control.textureId = control.rgbaTextureId;
        qvLog(
            u"create pixelbuffer texture: peerId: %1 display:%2, textureId:%3"_qs.arg(logText(_parent->id()))
                .arg(display)
                .arg(texture->textureId()));
        _pixelBuffers[display] = std::move(texture);
        emit changed();
    } catch (...) {
        qvLog(u"create pixelbuffer texture failed: "_qs + currentExceptionLogText());
    }
}

void TextureModel::tryCreateGpuTexture(int display) {
    if (_gpuTextures.contains(display) || !_parent || !_parent->context()) return;
    auto* renderer = gpuRenderer();
    auto& facade = _parent->context()->platformFFI().bind();
    try {
        // Without OpenGL here the renderer gives no texture and the core keeps the pixel buffer.
        if (!renderer || !facade.mainHasGpuTextureRender() || !renderer->available()) return;
        auto texture = DisplayTexture::createGpu(facade, *renderer, _parent->sessionId(), display);
        if (!texture) return;
        auto& control = _controls[display];
        control.gpuTextureId = texture->textureId();
        if (control.isGpuTexture) control.textureId = control.gpuTextureId;
        qvLog(u"create gpu texture: peerId: %1 display:%2, textureId:%3"_qs.arg(logText(_parent->id()))
                  .arg(display)
                  .arg(texture->textureId()));
        _gpuTextures[display] = std::move(texture);
        emit changed();
    } catch (...) {
        qvLog(u"Failed to register gpu texture:"_qs + currentExceptionLogText());
    }
}

void TextureModel::tryRemoveTexture(int display) {
    // The chosen kind is forgotten with the control, so a display created again later starts from
    // the defaults until `setTextureType` is called.
    _controls.erase(display);
    if (const auto gpu = _gpuTextures.find(display); gpu != _gpuTextures.end()) {
        auto texture = std::move(gpu->second);
        // Erased before the withdrawal begins, so `tryCreateTexture` can make a new texture for
        // this display while the old one is still being withdrawn.
        _gpuTextures.erase(gpu);
        detach(DisplayTexture::withdraw(std::move(texture)), u"destroy gpu texture: "_qs);
        emit changed();
    }
    const auto it = _pixelBuffers.find(display);
    if (it == _pixelBuffers.end()) return;
    auto texture = std::move(it->second);
    _pixelBuffers.erase(it);
    detach(DisplayTexture::withdraw(std::move(texture)), u"destroy pixelbuffer texture: "_qs);
    emit changed();
}

void TextureModel::registerAgain() {
    // The engine's registry may differ from the one watched so far, so the frame connection is
    // moved before the textures register there.
    if (auto* textures = registry(); textures && !_pixelBuffers.empty()) watchFrames(textures);
    for (auto* textures : {&_pixelBuffers, &_gpuTextures}) {
        for (auto& [display, texture] : *textures) {
            // Caught for each texture, so that one failure does not keep the rest from
            // registering.
            try {
                texture->registerAgain();
            } catch (...) {
                qvLog(u"register texture again failed: "_qs + currentExceptionLogText());
            }
        }
    }
}

void TextureModel::onRemotePageDispose(bool closeSession) {
    Q_UNUSED(closeSession);
    // Empties the member first, so code that runs during the loop finds no texture that is being
    // withdrawn.
    auto textures = std::exchange(_pixelBuffers, {});
    for (auto& [display, texture] : textures) {
        qvLog(u"destroy pixelbuffer texture: display:%1, textureId:%2"_qs.arg(display).arg(texture->textureId()));
        // The control is reset but stays in the map, so a lookup for this display still finds an
        // entry, with default values.
        _controls[display] = {};
        detach(DisplayTexture::withdraw(std::move(texture)), u"destroy pixelbuffer texture: "_qs);
    }
    auto gpuTextures = std::exchange(_gpuTextures, {});
    for (auto& [display, texture] : gpuTextures) {
        qvLog(u"destroy gpu texture: display:%1, textureId:%2"_qs.arg(display).arg(texture->textureId()));
        _controls[display] = {};
        detach(DisplayTexture::withdraw(std::move(texture)), u"destroy gpu texture: "_qs);
    }
    // The local maps keep their entries after the textures were moved out, so they still tell
    // whether there was anything to withdraw.
    if (!textures.empty() || !gpuTextures.empty()) emit changed();
}
